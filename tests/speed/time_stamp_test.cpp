// MeasureByTimeStamp on the simulated machine: the trial readings, the
// conversion to microseconds, the stopping rule, the final rounding, the
// priority handling and the measurements that cannot be made.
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
constexpr int32_t kOwnPriority = 2;  // the thread's priority before the measurement

class TimeStampTest : public SimulatedTest {
 protected:
  void SetUp() override {
    SimulatedTest::SetUp();
    machine.counterFrequency = kOneMegahertz;
    machine.threadPriority = kOwnPriority;
    UseFallbackSteps(machine);
  }

  // The number of trials run is the number of priority reads (one a trial).
  void ExpectTrials(uint32_t trials) {
    EXPECT_EQ(machine.priorityReads, trials) << "trials run";
    EXPECT_TRUE(machine.counterScript.empty()) << machine.counterScript.size() << " counter readings left";
    EXPECT_TRUE(machine.stampScript.empty()) << machine.stampScript.size() << " stamp readings left";
  }
  // Every trial raised the priority and set back the value it read.
  void ExpectPriorityRaisedAndRestored(uint32_t trials) {
    std::vector<int32_t> expected;
    for (uint32_t i = 0; i < trials; ++i) {
      expected.push_back(kPriorityTimeCritical);
      expected.push_back(kOwnPriority);
    }
    EXPECT_EQ(machine.prioritySets, expected);
    EXPECT_EQ(machine.threadPriority, kOwnPriority);
  }

  TimeStampScript script{machine};
};

// --- one trial's readings ------------------------------------------------------

TEST_F(TimeStampTest, WorkedExampleRoundsTheTrialUpButTheTotalDown) {
  // 3,000,000 ticks a second, windows of 1,007 ticks: 335.67 microseconds,
  // 335 for the totals and 336 for the trial result, 151,200 / 336 = 450.
  machine.counterFrequency = 3000000;
  script.Trial(1007, 151200);
  script.Trial(1007, 151200);
  // 449 either way (3000 ticks are exactly 1000 microseconds). Had the trials
  // above used 335 they would give 451, 451, 449, which disagree.
  script.Trial(3000, 449000);

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  ExpectTrials(3);
  // C = 2 x 151,200 + 449,000; U = 335 + 335 + 1000, not 336 + 336 + 1000.
  EXPECT_EQ(f, (FreqInfo{751400, 1670, 449, 450}));
}

TEST_F(TimeStampTest, WindowOpensAtTheReadingThatEndsTheSettlingWait) {
  for (int trial = 0; trial < 3; ++trial) {
    const uint64_t start = script.counter() + 7;
    const uint64_t stamp = script.stamp();
    script.Start(start);
    // Settling: 10 and 49 ticks are not yet enough; the reading at 73 ends
    // the wait, and it and its stamp open the window.
    script.Pair(start + 10, stamp + 100);
    script.Pair(start + 49, stamp + 200);
    script.Pair(start + 73, stamp + 300);
    // Window: counted from the window start, so 999 ticks past it (1072 past
    // the trial start, 1022 past the 50-tick mark) is not yet the end.
    script.Pair(start + 73 + 999, stamp + 400000);
    script.Pair(start + 73 + 1000, stamp + 300 + 450000);
  }

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  ExpectTrials(3);
  EXPECT_EQ(f, (FreqInfo{3 * 450000, 3000, 450, 450}));
}

TEST_F(TimeStampTest, WindowOfExactlyOneThousandTicksEndsAtOnce) {
  // One settling reading and one window reading per trial are enough.
  script.TrialsWithResults({450, 450, 450});
  const FreqInfo f = MeasureByTimeStamp(machine, machine);
  ExpectTrials(3);
  EXPECT_EQ(machine.counterReads, 9u);
  EXPECT_EQ(f, (FreqInfo{1350000, 3000, 450, 450}));
}

// Where the counters stand when a trial starts; each trial below crosses a
// multiple of 2^32 in the counter, the time stamp, or both.
struct WrapCase {
  const char* label;
  uint64_t counterStart;
  uint64_t stampAtWindowStart;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.label; }

class TimeStampWrapTest : public TimeStampTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TimeStampWrapTest, LowWordWrapsDoNotDisturbTicksOrCycles) {
  const WrapCase& c = GetParam();
  for (int trial = 0; trial < 3; ++trial) {
    script.Start(c.counterStart);
    script.Pair(c.counterStart + 50, c.stampAtWindowStart);
    script.Pair(c.counterStart + 50 + 1000, c.stampAtWindowStart + 450000);
  }

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  ExpectTrials(3);
  EXPECT_EQ(f, (FreqInfo{1350000, 3000, 450, 450}));
}

INSTANTIATE_TEST_SUITE_P(
    Counters, TimeStampWrapTest,
    ::testing::Values(
        // label                                    counter start           stamp at window start
        WrapCase{"CounterWrapsWhileSettling",       0x00000001FFFFFFE0ull, 0x0000000000100000ull},
        WrapCase{"CounterWrapsInTheWindow",         0x00000002FFFFFE00ull, 0x0000000000100000ull},
        WrapCase{"StampWrapsInTheWindow",           0x0000000000001000ull, 0x00000007FFFF0000ull},
        WrapCase{"BothWrapInTheWindow",             0x00000000FFFFFF00ull, 0xFFFFFFFFFFFF0000ull}),
    [](const ::testing::TestParamInfo<WrapCase>& p) { return p.param.label; });

TEST_F(TimeStampTest, OnlyTheLowWordsOfTheReadingsCount) {
  // The window's end lies 2^32 + 1000 ticks and 2^32 + 450,000 stamps past its
  // start; in the low words that is 1000 ticks and 450,000 cycles.
  constexpr uint64_t kHighWord = uint64_t{1} << 32;
  for (int trial = 0; trial < 3; ++trial) {
    const uint64_t start = script.counter() + 1;
    script.Start(start);
    script.Pair(start + 50, script.stamp() + 10);
    script.Pair(start + 50 + kHighWord + 1000, script.stamp() + kHighWord + 450000);
  }
  const FreqInfo f = MeasureByTimeStamp(machine, machine);
  ExpectTrials(3);
  EXPECT_EQ(f, (FreqInfo{1350000, 3000, 450, 450}));
}

// --- the stopping rule -------------------------------------------------------------

// Trials of exactly these MHz (1000 ticks at 1 MHz, result x 1000 cycles),
// how many of them run, and the result from the totals of those that ran.
struct StoppingCase {
  const char* label;
  std::vector<uint32_t> results;  // as scripted; trials past `trials` must stay unread
  uint32_t trials;
  uint32_t rawFreq;
  uint32_t normFreq;
};

void PrintTo(const StoppingCase& c, std::ostream* os) { *os << c.label; }

class StoppingRuleTest : public TimeStampTest, public ::testing::WithParamInterface<StoppingCase> {};

TEST_P(StoppingRuleTest, RunsTheTrialsItMust) {
  const StoppingCase& c = GetParam();
  script.TrialsWithResults(c.results);

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  EXPECT_EQ(machine.priorityReads, c.trials) << "trials run";
  EXPECT_EQ(machine.counterScript.size(), 3 * (c.results.size() - c.trials)) << "readings of unrun trials";
  uint32_t cycles = 0;
  for (uint32_t i = 0; i < c.trials; ++i) cycles += c.results[i] * 1000;
  // Every trial that ran is in the totals, the early ones included.
  EXPECT_EQ(f, (FreqInfo{cycles, 1000 * c.trials, c.rawFreq, c.normFreq}));
}

std::vector<uint32_t> Alternating(uint32_t count, uint32_t a, uint32_t b) {
  std::vector<uint32_t> results;
  for (uint32_t i = 0; i < count; ++i) results.push_back(i % 2 == 0 ? a : b);
  return results;
}
std::vector<uint32_t> Then(std::vector<uint32_t> first, const std::vector<uint32_t>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Trials, StoppingRuleTest,
    ::testing::Values(
        // 3r - S of -3, 0 and 3: a margin of exactly 3 passes.
        StoppingCase{"MarginOfThreeStopsAtTheThird", {449, 450, 451, 450}, 3, 450, 450},
        // 449, 450, 452 give -4 for 449; then 450, 452, 451 give -3, 3, 0.
        StoppingCase{"MarginOfMinusFourRunsAFourth", {449, 450, 452, 451, 450}, 4, 450, 450},
        // 448, 448, 450 give 4 for 450; then 448, 450, 449 give -3, 3, 0.
        StoppingCase{"MarginOfPlusFourRunsAFourth", {448, 448, 450, 449, 450}, 4, 448, 449},
        // Results of 1 MHz agree with the two zeros the previous results start
        // at, so a test before the third trial would stop early.
        StoppingCase{"NoTestBeforeTheThirdTrial", {1, 1, 1, 1}, 3, 1, 1},
        // The result is that of the totals (2,350,000 / 5,000 = 470), not the
        // mean of the three agreeing trials (450).
        StoppingCase{"EarlyTrialsCountInTheTotals", {300, 700, 450, 450, 450, 450}, 5, 470, 470},
        // All three of the last results are compared, not the last one twice:
        // 450, 300, 450 must not stop the measurement.
        StoppingCase{"EachOfTheLastThreeIsCompared", {450, 300, 450, 450, 450, 450}, 5, 420, 420},
        StoppingCase{"AgreementAtTheNineteenthStops", Then(Alternating(16, 400, 500), {450, 450, 450, 450}), 19,
                     450, 450},
        // Never agreeing: the 20th trial ends the measurement.
        StoppingCase{"TwentiethTrialIsTheLast", Alternating(24, 400, 500), 20, 450, 450}),
    [](const ::testing::TestParamInfo<StoppingCase>& p) { return p.param.label; });

// --- a figure far from its own trials -----------------------------------------------

// One odd trial first, then three that agree on 450 MHz. The totals include
// the odd one; a figure more than a factor of two from the median trial
// (450) is no measurement.
struct OddTrialCase {
  const char* label;
  uint32_t oddTicks;
  uint32_t oddCycles;
  FreqInfo expected;
};

void PrintTo(const OddTrialCase& c, std::ostream* os) { *os << c.label; }

class OddTrialTest : public TimeStampTest, public ::testing::WithParamInterface<OddTrialCase> {};

TEST_P(OddTrialTest, KeepsOnlyFiguresWithinAFactorOfTwoOfTheMedianTrial) {
  const OddTrialCase& c = GetParam();
  script.Trial(c.oddTicks, c.oddCycles);
  script.TrialsWithResults({450, 450, 450});
  EXPECT_EQ(MeasureByTimeStamp(machine, machine), c.expected);
  ExpectTrials(4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddTrialTest,
    ::testing::Values(
        // 1,350,000 cycles over 6,000 us: 225 MHz, exactly half the median.
        OddTrialCase{"HalfTheMedianIsKept", 3000, 0, FreqInfo{1350000, 6000, 225, 225}},
        // 1,350,000 over 6,020 us: 223 MHz, below half.
        OddTrialCase{"BelowHalfGivesNothing", 3020, 0, kNothingMeasured},
        // 3,600,000 cycles over 4,000 us: 900 MHz, exactly twice the median.
        OddTrialCase{"TwiceTheMedianIsKept", 1000, 2250000, FreqInfo{3600000, 4000, 900, 900}},
        // 3,610,000 over 4,000 us: 902 MHz, above twice.
        OddTrialCase{"AboveTwiceGivesNothing", 1000, 2260000, kNothingMeasured}),
    [](const ::testing::TestParamInfo<OddTrialCase>& p) { return p.param.label; });

// --- the final rounding ---------------------------------------------------------------

// Totals C and U over three agreeing trials and the result they give.
struct TotalsCase {
  const char* label;
  uint32_t cycles;
  uint32_t micros;
  uint32_t ticksPerMicro;  // counter frequency in MHz
  uint32_t rawFreq;
  uint32_t normFreq;
};

void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.label; }

class FinalRoundingTest : public TimeStampTest, public ::testing::WithParamInterface<TotalsCase> {};

TEST_P(FinalRoundingTest, RoundsUpFromPointFiftySix) {
  const TotalsCase& c = GetParam();
  ScriptAgreeingTotals(machine, c.cycles, c.micros, c.ticksPerMicro);

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  ExpectTrials(3);
  EXPECT_EQ(f, (FreqInfo{c.cycles, c.micros, c.rawFreq, c.normFreq}));
}

INSTANTIATE_TEST_SUITE_P(
    Totals, FinalRoundingTest,
    ::testing::Values(
        // label                                  C              U        MHz  raw   norm
        TotalsCase{"PointFiveSixRoundsUp",        1135412,       2520,    10,  450,  451},   // 450.5603...
        TotalsCase{"JustBelowPointFiveSix",       1135411,       2520,    10,  450,  450},   // 450.5599...
        TotalsCase{"ExactlyPointFive",            1135260,       2520,    10,  450,  450},   // 450.5
        TotalsCase{"PointFiveFive",               1135386,       2520,    10,  450,  450},   // 450.55
        TotalsCase{"PointFourSix",                1135160,       2520,    10,  450,  450},   // 450.46: tenths up to .5 only
        TotalsCase{"PointNineSix",                1136420,       2520,    10,  450,  451},   // 450.96
        TotalsCase{"WholeNumber",                 1136520,       2520,    10,  451,  451},   // 451.0
        // Totals past 42,949,672 cycles: 100 x C needs more than 32 bits.
        TotalsCase{"HundredfoldPastThirtyTwoBits", 56763000,     126000,  1,   450,  450},   // 450.5
        TotalsCase{"HundredfoldPastRoundsUp",      56770560,     126000,  1,   450,  451},   // 450.56
        // Totals past 429,496,729 cycles: 10 x C needs more than 32 bits too.
        TotalsCase{"TenfoldPastThirtyTwoBits",     441018900,    126000,  1,   3500, 3500},  // 3500.15
        TotalsCase{"TenfoldPastRoundsUp",          441088200,    126000,  1,   3500, 3501}), // 3500.7
    [](const ::testing::TestParamInfo<TotalsCase>& p) { return p.param.label; });

TEST_F(TimeStampTest, WindowOfFiftyThousandTicksConvertsWithoutWrapping) {
  // 50,000 ticks x 100,000 exceeds 2^32; at 10 MHz the window is 5,000
  // microseconds (wrapped in 32 bits it would read as 705).
  machine.counterFrequency = kTenMegahertz;
  for (int trial = 0; trial < 3; ++trial) script.Trial(50000, 2250000);

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  ExpectTrials(3);
  EXPECT_EQ(f, (FreqInfo{6750000, 15000, 450, 450}));
}

// --- the thread's priority ------------------------------------------------------------

TEST_F(TimeStampTest, EachTrialRaisesThePriorityAndSetsBackTheValueRead) {
  script.TrialsWithResults({450, 450, 450});
  MeasureByTimeStamp(machine, machine);
  ExpectTrials(3);
  ExpectPriorityRaisedAndRestored(3);
}

TEST_F(TimeStampTest, PriorityThatCannotBeReadIsLeftAloneAndTheMeasurementCompletes) {
  machine.priorityReadFails = true;
  script.TrialsWithResults({450, 450, 450});

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  ExpectTrials(3);
  EXPECT_TRUE(machine.prioritySets.empty());
  EXPECT_EQ(f, (FreqInfo{1350000, 3000, 450, 450}));
}

TEST_F(TimeStampTest, PriorityReadFailingInOneTrialSkipsOnlyThatTrialsChanges) {
  machine.failingPriorityReads = {2};
  script.TrialsWithResults({450, 450, 450});

  const FreqInfo f = MeasureByTimeStamp(machine, machine);

  EXPECT_EQ(machine.events, (std::vector<std::string>{
                                 "frequency",
                                 "get priority", "set priority 15", "set priority 2",
                                 "get priority fails",
                                 "get priority", "set priority 15", "set priority 2",
                             }));
  EXPECT_EQ(f, (FreqInfo{1350000, 3000, 450, 450}));
  EXPECT_EQ(machine.threadPriority, kOwnPriority);
}

// --- what cannot be measured ----------------------------------------------------------

TEST_F(TimeStampTest, FailingFrequencyQueryGivesZeroWithoutTouchingThePriority) {
  machine.counterFrequency.reset();
  script.TrialsWithResults({450, 450, 450});

  EXPECT_EQ(MeasureByTimeStamp(machine, machine), kZero);
  EXPECT_EQ(machine.frequencyQueries, 1u);
  EXPECT_EQ(machine.priorityReads, 0u);
  EXPECT_TRUE(machine.prioritySets.empty());
  EXPECT_EQ(machine.counterReads, 0u);
}

// A counter frequency and the ticks of every trial's window, both scripted.
struct FrequencyCase {
  const char* label;
  uint64_t frequency;
  uint32_t windowTicks;
  uint32_t cycles;
  FreqInfo expected;
};

void PrintTo(const FrequencyCase& c, std::ostream* os) { *os << c.label; }

class CounterFrequencyTest : public TimeStampTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(CounterFrequencyTest, GivesTheResultOrZero) {
  const FrequencyCase& c = GetParam();
  machine.counterFrequency = c.frequency;
  for (int trial = 0; trial < 3; ++trial) script.Trial(c.windowTicks, c.cycles);

  EXPECT_EQ(MeasureByTimeStamp(machine, machine), c.expected);
  // Whatever the outcome, a priority that was raised was set back.
  EXPECT_EQ(machine.threadPriority, kOwnPriority);
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, CounterFrequencyTest,
    ::testing::Values(
        // Below 10 counts a second F / 10 is 0, a divisor.
        FrequencyCase{"NineCountsASecond", 9, 1000, 450000, kZero},
        // 10 counts a second: 1000 ticks are 100 seconds.
        FrequencyCase{"TenCountsASecond", 10, 1000, 1000000000, {3000000000u, 300000000, 10, 10}},
        // A frequency of 2^32 or more does not fit 32 bits: its low word would
        // stand for a far slower counter, so nothing is measured.
        FrequencyCase{"FrequencyJustAbove32Bits", (uint64_t{1} << 32) + kOneMegahertz, 1000, 450000, kZero},
        FrequencyCase{"FrequencyOf2To32", uint64_t{1} << 32, 1000, 450000, kZero},
        // A TSC-based performance counter at 4.5 GHz (Windows XP on a fast
        // processor), whose windows the time stamp runs through at the same
        // rate: its low word alone is 205 MHz, by which 1000-tick windows of
        // 1000 cycles measured 250 MHz.
        FrequencyCase{"TimeStampCounterAt4Point5Gigahertz", 4500000000u, 1000, 1000, kZero},
        FrequencyCase{"FrequencyOf2To32Less1", 0xFFFFFFFFu, 4295, 1000000, {3000000, 3, 1000000, 1000000}},
        // At 4 GHz a 1000-tick window rounds to 0 microseconds, the trial's divisor.
        FrequencyCase{"TrialOfZeroMicroseconds", 4000000000u, 1000, 450000, kZero},
        // At 2 GHz 1001 ticks are 0.5005 microseconds: the trial rounds to 1
        // but the totals get 0, and the total is a divisor.
        FrequencyCase{"TotalOfZeroMicroseconds", 2000000000u, 1001, 450, kZero}),
    [](const ::testing::TestParamInfo<FrequencyCase>& p) { return p.param.label; });

// A counter that stops advancing cannot hold the thread: each wait gives up
// after kMaxReadsPerWait reads, the priority is set back, nothing is measured.
TEST_F(TimeStampTest, CounterStoppedWhileSettlingGivesUpAndRestoresThePriority) {
  machine.counterStep = 0;
  machine.counterScript = {5000};  // the trial start; every later reading stays at it

  EXPECT_EQ(MeasureByTimeStamp(machine, machine), kZero);

  EXPECT_EQ(machine.counterReads, 1 + kMaxReadsPerWait);
  ExpectPriorityRaisedAndRestored(1);
}

TEST_F(TimeStampTest, CounterStoppedInTheWindowGivesUpAndRestoresThePriority) {
  // Two full trials, then a third whose counter and time stamp stop 600 ticks
  // into its window. The stretch it saw would give 450 MHz like the others, but a
  // window that never reached 1000 ticks is not measured.
  script.TrialsWithResults({450, 450});
  script.Start(script.counter() + 1);
  script.Pair(script.counter() + 50, script.stamp() + 10);
  script.Pair(script.counter() + 600, script.stamp() + 600 * 450);
  machine.counterStep = 0;
  machine.stampStep = 0;

  EXPECT_EQ(MeasureByTimeStamp(machine, machine), kZero);

  // 3 readings for each full trial; the third's start, settling reading and
  // window readings, of which the wait makes kMaxReadsPerWait.
  EXPECT_EQ(machine.counterReads, 3 + 3 + 2 + kMaxReadsPerWait);
  ExpectPriorityRaisedAndRestored(3);
}

}  // namespace
}  // namespace tarnel
